# Makes the Windows installer and zip from the built bundle:
#   STAGE/            what the zip holds and the installer installs
#     Vexlo.vst3/     the bundle, as built (BUNDLE)
#     README.txt      where to put it (README)
#     licences/       LICENCES: a list of name=path pairs
#   INSTALLER, ZIP    NSIS (Vexlo.nsi, with ICON) and make_zip.py
# The zip is dated SOURCE_DATE_EPOCH when it is set; the installer holds no
# dates. The same files make the same bytes, whatever the folders.
# cmake -DBUNDLE=... -DREADME=... -DSTAGE=... "-DLICENCES=..." -DICON=... -DVERSION=... -DCOMPANY=...
#       -DINSTALLER=... -DZIP=... -DMAKENSIS=... -DPYTHON=... -P MakePackages.cmake
# With -DSTAGED=ON, STAGE is already laid out and only the two packages are
# made (BUNDLE, README and LICENCES are then not needed).
set(needed STAGE ICON VERSION COMPANY INSTALLER ZIP MAKENSIS PYTHON)
if(NOT STAGED)
    list(APPEND needed BUNDLE README LICENCES)
endif()
foreach(var IN LISTS needed)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

if(NOT STAGED)
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/licences")
file(COPY "${BUNDLE}" DESTINATION "${STAGE}")
file(COPY_FILE "${README}" "${STAGE}/README.txt")

foreach(pair IN LISTS LICENCES)
    string(FIND "${pair}" "=" at)
    string(SUBSTRING "${pair}" 0 ${at} name)
    math(EXPR from "${at} + 1")
    string(SUBSTRING "${pair}" ${from} -1 path)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "licence ${name}: ${path} is missing")
    endif()
    file(COPY_FILE "${path}" "${STAGE}/licences/${name}")
endforeach()
endif()

get_filename_component(out_dir "${INSTALLER}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
get_filename_component(here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
execute_process(
    COMMAND "${MAKENSIS}" -V2 -WX "-DVERSION=${VERSION}" "-DCOMPANY=${COMPANY}" "-DSTAGE=${STAGE}"
            "-DICON=${ICON}" "-DOUTFILE=${INSTALLER}" "${here}/Vexlo.nsi"
    COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(stage_parent "${STAGE}" DIRECTORY)
get_filename_component(stage_name "${STAGE}" NAME)
execute_process(
    COMMAND "${PYTHON}" "${here}/make_zip.py" "${ZIP}" "${stage_parent}" "${stage_name}"
    COMMAND_ERROR_IS_FATAL ANY)
