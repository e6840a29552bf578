# The packer of the Windows programs (tools/packer): its coder round-trips
# awkward inputs and refuses headers that are not its own.
intro_add_test(packer_test SOURCES packer_test.cpp LIBS packer_codec LABELS packer)
