# The channel adapters are tested with the channel model on top of them.
target_link_libraries(test_hardware PRIVATE ovra_channel)
