# Lays out what the Windows zip holds, and the installer installs, in STAGE:
#   Vexlo.vst3/      the bundle, as built (BUNDLE)
#   README.txt       where to put it (README)
#   licences/        LICENCES: a list of name=path pairs
# cmake -DBUNDLE=... -DREADME=... -DSTAGE=... "-DLICENCES=..." -P StagePackage.cmake
foreach(var BUNDLE README STAGE LICENCES)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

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
