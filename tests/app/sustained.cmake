# The program used as a bench or a lab script uses it, from outside.

# Two programs of one user share the runtime folder: each sweeps its own
# simulated analyzers (pyvisa-py).
add_test(NAME ProgramEndToEnd.TwoProgramsEachSweepTheirOwnSimulatedAnalyzers
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_two_programs.py $<TARGET_FILE:ovra>)
set_tests_properties(ProgramEndToEnd.TwoProgramsEachSweepTheirOwnSimulatedAnalyzers PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# The short form of the soak run of bench/soak.py: one channel of 201
# points, then sixteen channels of sixteen traces of 1601 points with
# markers, limit tests and time-domain traces, each swept back to back for
# 45 s while clients read the traces; fails on a wrong reply, a lost state
# or private memory that grows by more than 4 MB after a 20 s warm-up.
add_test(NAME ProgramEndToEnd.SoakShortFormHoldsItsMemory
         COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/bench/soak.py $<TARGET_FILE:ovra>
                 --scenario a,b --seconds 45 --warmup 20 --interval 2 --max-growth-mb 4)
set_tests_properties(ProgramEndToEnd.SoakShortFormHoldsItsMemory PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600 RUN_SERIAL TRUE COST 95)
if(OVRA_ASAN)
  # AddressSanitizer holds freed blocks back (its quarantine, 256 MB) to
  # catch uses after free, and that hold grows for minutes: the memory of
  # this run is measured with the freed blocks reused at once.
  set_property(TEST ProgramEndToEnd.SoakShortFormHoldsItsMemory PROPERTY
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::quarantine_size_mb=0")
endif()
