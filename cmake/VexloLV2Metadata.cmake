# Corrects the Turtle that JUCE's LV2 helper writes into the bundle, run after
# the helper on every build:
#   cmake -DBUNDLE=<Vexlo.lv2> -DMINOR=<n> -DMICRO=<n> -DEMAIL=<address> -DLOADER=<library>
#         -P VexloLV2Metadata.cmake
#
# - The plug-in's and the UI's binary is the loader library, which hands on
#   our entry points around JUCE's.
# - The plug-in is also a doap:Project, the class that doap:maintainer and
#   doap:release describe.
# - The maintainer's e-mail becomes a mailto: URI, and the empty homepage,
#   which a host resolves to the Turtle file itself, goes.
# - The versions become lv2core's for a release (lilv compares them to pick
#   the newest of several installed copies; minor version zero, or an odd
#   minor or micro version, marks a plug-in as experimental).
# - The UI lists as extension data and optional features only what lv2core and
#   the LV2 UI extension define as such.
# - The program number that the default preset stores is declared, with a
#   label, as the property it is.

foreach(variable BUNDLE MINOR MICRO EMAIL LOADER)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "VexloLV2Metadata.cmake needs -D${variable}=...")
    endif()
endforeach()

# Each file is read, corrected with plain replacements (each a no-op on a
# file already corrected) and written back only when it changed.
macro(read_turtle name)
    file(READ "${BUNDLE}/${name}" text)
    set(original "${text}")
endmacro()

macro(replace pattern replacement)
    string(REGEX REPLACE "${pattern}" "${replacement}" text "${text}")
endmacro()

macro(write_turtle name)
    if(NOT text STREQUAL original)
        file(WRITE "${BUNDLE}/${name}" "${text}")
    endif()
endmacro()

read_turtle(dsp.ttl)
replace("\ta lv2:InstrumentPlugin ;" "\ta lv2:InstrumentPlugin , doap:Project ;")
replace("lv2:minorVersion [0-9]+ ;" "lv2:minorVersion ${MINOR} ;")
replace("lv2:microVersion [0-9]+ ;" "lv2:microVersion ${MICRO} ;")
replace("\t\tfoaf:homepage <[^>]*> ;\n" "")
replace("foaf:mbox <(mailto:)?[^>]*>" "foaf:mbox <mailto:${EMAIL}>")
write_turtle(dsp.ttl)

read_turtle(ui.ttl)
replace("\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\tui:resize ;")
replace("\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;")
write_turtle(ui.ttl)

# The property the preset stores, declared once beside the preset.
read_turtle(manifest.ttl)
replace("\ta lv2:Plugin ;\n\tlv2:binary <[^>]*>" "\ta lv2:Plugin ;\n\tlv2:binary <${LOADER}>")
replace("\ta ui:X11UI ;\n\tlv2:binary <[^>]*>" "\ta ui:X11UI ;\n\tlv2:binary <${LOADER}>")
string(REGEX MATCH "<[^>]*:Program>" program "${text}")

if(program AND NOT text MATCHES "a rdf:Property")
    replace("@prefix rdfs:" "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix rdfs:")
    string(APPEND text "\n${program}\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n"
                       "\trdfs:comment \"The number of the program a preset selects.\" .\n")
endif()

write_turtle(manifest.ttl)
