# Blocks embedded into the core tests for the resource reader.
ovra_embed_resources(test_core
    TEST_FIRMWARE ${CMAKE_SOURCE_DIR}/tests/data/core/resources/firmware.hex
    TEST_EMPTY ${CMAKE_SOURCE_DIR}/tests/data/core/resources/empty.txt)
