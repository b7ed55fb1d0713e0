# Stops the build if the program PROGRAM reads DICOM files itself: if it calls into the
# toolkit's file reading (the file format class, a load from a file, a file input stream),
# which only lorvane-worker may. A front end may still link the toolkit's data model: the
# node takes data sets off the network.
execute_process(COMMAND nm --dynamic --undefined-only --demangle ${PROGRAM}
                RESULT_VARIABLE result OUTPUT_VARIABLE imports ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "can't list what ${PROGRAM} calls: ${errors}")
endif()
string(REGEX MATCHALL "[^\n]*(DcmFileFormat::|::loadFile|DcmInputFileStream|DcmFileProducer)[^\n]*" calls "${imports}")
if(calls)
  list(JOIN calls "\n" calls)
  message(FATAL_ERROR "${PROGRAM} reads DICOM files itself; only lorvane-worker may:\n${calls}")
endif()
