#!/usr/bin/python3
"""An end-to-end script whose dependency is missing: it ends the way every
end-to-end script of the project does (e2e_program.missing)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import e2e_program  # noqa: E402

e2e_program.missing("the fixture's missing module")
