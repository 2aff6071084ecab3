# Run after JUCE's resource generator (cmake -DFILE=<BinaryData1.cpp> -P ...).
# JUCE 7 writes getNamedResourceOriginalFilename with strcmp, which answers
# for any copy of a name and dereferences a null name. The lookup is meant
# to answer only for the entries of namedResourceList themselves, so the
# comparison becomes one of pointers, which is also safe for null.
if(NOT DEFINED FILE)
    message(FATAL_ERROR "pass -DFILE=<generated BinaryData .cpp>")
endif()

file(READ "${FILE}" text)
set(by_text "strcmp (namedResourceList[i], resourceNameUTF8) == 0")
set(by_pointer "namedResourceList[i] == resourceNameUTF8")

string(FIND "${text}" "${by_text}" at_text)
string(FIND "${text}" "${by_pointer}" at_pointer)

if(at_text GREATER_EQUAL 0)
    string(REPLACE "${by_text}" "${by_pointer}" text "${text}")
    file(WRITE "${FILE}" "${text}")
elseif(at_pointer LESS 0)
    message(FATAL_ERROR "${FILE}: getNamedResourceOriginalFilename has an unknown form; check the generator")
endif()
