# capture-farm. farm_test needs neither a cluster nor a graphics device; the
# cluster test starts its own one-node Slurm cluster and renders with capture.
intro_add_test(farm_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/farm_test.cpp
  LIBS capture_farm_core
  LABELS farm)
target_compile_definitions(farm_test PRIVATE CAPTURE_FARM_EXE="$<TARGET_FILE:capture-farm>")
add_dependencies(farm_test capture-farm)

intro_add_test(farm_cluster_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/farm_cluster_test.cpp
  LIBS Threads::Threads
  LABELS cluster
  # Each test starts a cluster of its own; two at once would only compete for the cores.
  LOCK slurm_cluster)
target_compile_definitions(farm_cluster_test PRIVATE CAPTURE_EXE="$<TARGET_FILE:capture>"
                           CAPTURE_FARM_EXE="$<TARGET_FILE:capture-farm>")
add_dependencies(farm_cluster_test capture capture-farm)
