# Linux on armhf, cross-built and run under qemu-user: cmake --preset armhf.
set(shapegen_cross_architecture armhf)
set(shapegen_cross_triplet arm-linux-gnueabihf)
set(shapegen_cross_processor armv7l)
set(shapegen_cross_emulator qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
