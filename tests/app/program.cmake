# The binary tests start the built program.
add_dependencies(test_app ovra)
ovra_test_paths(test_app OVRA_PROGRAM "$<TARGET_FILE:ovra>")
