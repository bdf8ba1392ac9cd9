# Blocks embedded into the platform tests: every byte value, and nothing.
ovra_embed_resources(test_platform
    TEST_ALL_BYTES ${CMAKE_SOURCE_DIR}/tests/data/platform/all_bytes.bin
    TEST_NOTHING ${CMAKE_SOURCE_DIR}/tests/data/platform/nothing.bin)
