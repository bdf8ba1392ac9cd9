# The simulated power sensor library of the hardware tests: a trace that
# measures power reads it through the program's power meter.
add_dependencies(test_SCPI fake_rsnrpz)
ovra_test_paths(test_SCPI OVRA_FAKE_RSNRPZ "$<TARGET_FILE:fake_rsnrpz>")
