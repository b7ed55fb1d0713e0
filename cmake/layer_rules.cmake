# Which headers each layer may include, held to in every build: each rule compiles a file of
# one include with the include folders that the layer's own files get, and stops the build
# unless it either compiles or stops at that include, not found. A test of each rule builds it
# again.
function(lorvane_layer_case name layer header expected)
  if(NOT expected MATCHES "^(seen|refused)$")
    message(FATAL_ERROR "layer case ${name}: expected is seen or refused, not ${expected}")
  endif()
  set(folder ${PROJECT_BINARY_DIR}/layer_rules)
  file(CONFIGURE OUTPUT ${folder}/${name}.cpp CONTENT "#include \"${header}\"\n")
  # Rewritten only when the layer's include folders change, so that the rule is checked again.
  file(GENERATE OUTPUT ${folder}/${name}.dirs CONTENT "$<TARGET_PROPERTY:${layer},INCLUDE_DIRECTORIES>")
  add_custom_command(OUTPUT ${folder}/${name}.checked
                     COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DLAYER=${layer} -DHEADER=${header}
                             -DEXPECTED=${expected} -DCOMPILER=${CMAKE_CXX_COMPILER}
                             -DSOURCE=${folder}/${name}.cpp -DDIRS_FILE=${folder}/${name}.dirs
                             -DSTAMP=${folder}/${name}.checked -P ${PROJECT_SOURCE_DIR}/cmake/check_include.cmake
                     DEPENDS ${folder}/${name}.dirs ${PROJECT_SOURCE_DIR}/cmake/check_include.cmake
                     COMMENT "Layer rule ${name}" VERBATIM)
  add_custom_target(layer_rule_${name} ALL DEPENDS ${folder}/${name}.checked)
  if(LORVANE_TESTS)
    add_test(NAME layers_${name}
             COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DLAYER=${layer} -DHEADER=${header}
                     -DEXPECTED=${expected} -DCOMPILER=${CMAKE_CXX_COMPILER}
                     -DSOURCE=${folder}/${name}.cpp -DDIRS_FILE=${folder}/${name}.dirs
                     -DSTAMP=${folder}/${name}.tested -P ${PROJECT_SOURCE_DIR}/cmake/check_include.cmake)
  endif()
endfunction()

# No front end reads DICOM files: after each is linked, what it calls of the toolkit is
# checked (only lorvane-worker may call the toolkit's file reading).
function(lorvane_reads_no_dicom_files program)
  set(stamp ${PROJECT_BINARY_DIR}/layer_rules/${program}.reads_no_dicom_files)
  add_custom_command(OUTPUT ${stamp}
                     COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}>
                             -P ${PROJECT_SOURCE_DIR}/cmake/check_file_reading.cmake
                     COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
                     DEPENDS ${program} $<TARGET_FILE:${program}> ${PROJECT_SOURCE_DIR}/cmake/check_file_reading.cmake
                     COMMENT "Layer rule: ${program} reads no DICOM file" VERBATIM)
  add_custom_target(reads_no_dicom_files_${program} ALL DEPENDS ${stamp})
endfunction()
lorvane_reads_no_dicom_files(lorvane-clean)
lorvane_reads_no_dicom_files(lorvane-node)
lorvane_reads_no_dicom_files(Lorvane)

# The front ends see the core's public headers, and neither the worker's side nor the
# core's inside; the window sits below the app.
lorvane_layer_case(ui_sees_the_run lorvane_ui clean/folder_run.h seen)
lorvane_layer_case(ui_worker lorvane_ui worker/cleaned_copy.h refused)
lorvane_layer_case(ui_worker_protocol lorvane_ui clean/protocol/worker_protocol.h refused)
lorvane_layer_case(ui_core_inside lorvane_ui clean/cleaning_worker.h refused)
lorvane_layer_case(ui_app lorvane_ui app/cleaner_app.h refused)
lorvane_layer_case(cli_sees_the_run lorvane-clean clean/folder_run.h seen)
lorvane_layer_case(cli_sees_texts lorvane-clean texts/messages.h seen)
lorvane_layer_case(cli_res lorvane-clean res/resource.h refused)
lorvane_layer_case(cli_worker lorvane-clean worker/copy_verification.h refused)
lorvane_layer_case(cli_core_inside lorvane-clean clean/staging.h refused)
lorvane_layer_case(cli_worker_protocol lorvane-clean clean/protocol/worker_protocol.h refused)
# The core sees its end of the worker's protocol, and no front end, resource or toolkit code.
lorvane_layer_case(clean_sees_protocol lorvane_clean clean/protocol/worker_protocol.h seen)
lorvane_layer_case(clean_platform lorvane_clean platform/afx_defs.h refused)
lorvane_layer_case(clean_res lorvane_clean res/resource.h refused)
lorvane_layer_case(clean_texts lorvane_clean texts/messages.h refused)
lorvane_layer_case(clean_options lorvane_clean options/number.h refused)
lorvane_layer_case(clean_worker lorvane_clean worker/cleaned_copy.h refused)
# The node is a front end too: the run's and the per-file cleaner's headers and the folders
# reached by descriptor, not the core's inside or the worker's side.
lorvane_layer_case(node_sees_the_cleaner lorvane-node clean/file_cleaner.h seen)
lorvane_layer_case(node_sees_folders lorvane-node clean/folder_access.h seen)
lorvane_layer_case(node_core_inside lorvane-node clean/staging.h refused)
lorvane_layer_case(node_worker_protocol lorvane-node clean/protocol/worker_protocol.h refused)
lorvane_layer_case(node_worker lorvane-node worker/cleaned_copy.h refused)
lorvane_layer_case(node_res lorvane-node res/resource.h refused)
