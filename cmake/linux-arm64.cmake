# Linux on arm64, cross-built and run under qemu-user: cmake --preset arm64.
set(shapegen_cross_architecture arm64)
set(shapegen_cross_triplet aarch64-linux-gnu)
set(shapegen_cross_processor aarch64)
set(shapegen_cross_emulator qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
