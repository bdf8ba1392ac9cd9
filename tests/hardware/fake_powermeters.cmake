# Fake instrument libraries for the power meter tests: they export the
# procedures of the VISA library and of the NRP-Z sensor driver and behave
# like meters. Each comes in a complete form and in one that lacks a
# procedure. The tests load them by path.
set(_fakes ${CMAKE_CURRENT_SOURCE_DIR}/fakes)
add_library(fake_visa SHARED ${_fakes}/FakeVisa.cpp)
add_library(fake_visa_noscanf SHARED ${_fakes}/FakeVisa.cpp)
target_compile_definitions(fake_visa_noscanf PRIVATE FAKE_VISA_NO_SCANF)
add_library(fake_rsnrpz SHARED ${_fakes}/FakeRsnrpz.cpp)
add_library(fake_rsnrpz_incomplete SHARED ${_fakes}/FakeRsnrpz.cpp)
target_compile_definitions(fake_rsnrpz_incomplete PRIVATE FAKE_RSNRPZ_INCOMPLETE)
foreach(_fake fake_visa fake_visa_noscanf fake_rsnrpz fake_rsnrpz_incomplete)
  set_target_properties(${_fake} PROPERTIES CXX_VISIBILITY_PRESET hidden)
endforeach()
add_dependencies(test_hardware fake_visa fake_visa_noscanf fake_rsnrpz fake_rsnrpz_incomplete)
ovra_test_paths(test_hardware
    OVRA_FAKE_VISA "$<TARGET_FILE:fake_visa>"
    OVRA_FAKE_VISA_NOSCANF "$<TARGET_FILE:fake_visa_noscanf>"
    OVRA_FAKE_RSNRPZ "$<TARGET_FILE:fake_rsnrpz>"
    OVRA_FAKE_RSNRPZ_INCOMPLETE "$<TARGET_FILE:fake_rsnrpz_incomplete>")
