# The test program carries the analyzers' firmware images like the program.
include(${CMAKE_SOURCE_DIR}/resources/firmware/firmware.cmake)
ovra_embed_firmware(test_hardware)
