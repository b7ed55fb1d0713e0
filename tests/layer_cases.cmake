# Which headers each layer may include, held to by the build: each case compiles a file of
# one include with the include roots that the layer's own files get, and expects it either to
# compile or to stop at that include, not found.
function(lorvane_layer_case name layer header expected)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/layer_cases/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  add_library(layer_case_${name} OBJECT EXCLUDE_FROM_ALL ${source})
  set_target_properties(layer_case_${name} PROPERTIES AUTOMOC OFF)
  target_include_directories(layer_case_${name} PRIVATE $<TARGET_PROPERTY:${layer},INCLUDE_DIRECTORIES>)
  add_test(NAME layers_${name}
           COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target layer_case_${name})
  set_tests_properties(layers_${name} PROPERTIES RESOURCE_LOCK layer_cases TIMEOUT 120)
  if(expected STREQUAL "refused")
    string(REPLACE "." "\\." pattern "${header}: No such file or directory")
    set_tests_properties(layers_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${pattern}")
  elseif(NOT expected STREQUAL "seen")
    message(FATAL_ERROR "layer case ${name}: expected is seen or refused, not ${expected}")
  endif()
endfunction()

# The front ends see the core's public headers, and neither the worker's side nor the
# core's inside; the window sits below the app.
lorvane_layer_case(ui_sees_the_run lorvane_ui clean/folder_run.h seen)
lorvane_layer_case(ui_worker lorvane_ui worker/cleaned_copy.h refused)
lorvane_layer_case(ui_worker_protocol lorvane_ui worker_protocol.h refused)
lorvane_layer_case(ui_core_inside lorvane_ui clean/cleaning_worker.h refused)
lorvane_layer_case(ui_app lorvane_ui app/cleaner_app.h refused)
lorvane_layer_case(cli_sees_the_run lorvane-clean clean/folder_run.h seen)
lorvane_layer_case(cli_sees_texts lorvane-clean texts/messages.h seen)
lorvane_layer_case(cli_res lorvane-clean res/resource.h refused)
lorvane_layer_case(cli_worker lorvane-clean worker/copy_verification.h refused)
lorvane_layer_case(cli_core_inside lorvane-clean clean/staging.h refused)
# The core sees its end of the worker's protocol, and no front end, resource or toolkit code.
lorvane_layer_case(clean_sees_protocol lorvane_clean worker_protocol.h seen)
lorvane_layer_case(clean_platform lorvane_clean platform/afx_defs.h refused)
lorvane_layer_case(clean_res lorvane_clean res/resource.h refused)
lorvane_layer_case(clean_texts lorvane_clean texts/messages.h refused)
lorvane_layer_case(clean_worker lorvane_clean worker/cleaned_copy.h refused)
# The node is a front end too: the run's and the per-file cleaner's headers and the folders
# reached by descriptor, not the core's inside or the worker's side.
lorvane_layer_case(node_sees_the_cleaner lorvane-node clean/file_cleaner.h seen)
lorvane_layer_case(node_sees_folders lorvane-node clean/folder_access.h seen)
lorvane_layer_case(node_core_inside lorvane-node clean/staging.h refused)
lorvane_layer_case(node_worker lorvane-node worker/cleaned_copy.h refused)
lorvane_layer_case(node_res lorvane-node res/resource.h refused)
