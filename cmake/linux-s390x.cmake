# Linux on s390x, cross-built and run under qemu-user: cmake --preset s390x.
set(shapegen_cross_architecture s390x)
set(shapegen_cross_triplet s390x-linux-gnu)
set(shapegen_cross_processor s390x)
set(shapegen_cross_emulator qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
