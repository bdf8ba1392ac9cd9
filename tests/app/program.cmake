# The binary tests start the built program.
add_dependencies(test_app ovra)
target_compile_definitions(test_app PRIVATE OVRA_PROGRAM="$<TARGET_FILE:ovra>")
