# Every benchmark, test and fuzz target source belongs to some target: a file
# that no build file names is never compiled, and its failures go unseen.
# Included at the end of the top-level CMakeLists.txt, after every folder has
# added its targets: writes the sources of all targets to a list, which the test
# sources_in_targets compares with the files in bench/, tests/ and fuzz/ as they
# are when the test runs.

function(quernavil_collect_sources dir out)
  set(sources)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(target_sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(NOT target_sources)
      continue()
    endif()
    foreach(source ${target_sources})
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
      list(APPEND sources ${source})
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    quernavil_collect_sources(${subdir} subdir_sources)
    list(APPEND sources ${subdir_sources})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

quernavil_collect_sources(${PROJECT_SOURCE_DIR} all_sources)
list(REMOVE_DUPLICATES all_sources)
list(SORT all_sources)
list(JOIN all_sources "\n" all_sources_text)
file(WRITE ${PROJECT_BINARY_DIR}/target-sources.txt "${all_sources_text}\n")

add_test(NAME sources_in_targets
         COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
                 -DLIST=${PROJECT_BINARY_DIR}/target-sources.txt
                 -P ${PROJECT_SOURCE_DIR}/cmake/CheckSourcesInTargets.cmake)
