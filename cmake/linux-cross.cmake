# Cross-building for another Linux architecture with Debian's cross toolchain
# (crossbuild-essential-ARCH), run under qemu-user. Included by the toolchain
# file of each target (cmake/linux-ARCH.cmake), which names the target's
# Debian architecture, GNU triplet, processor and qemu-user emulator.
#
# The C library, the loader and libstdc++ are the cross toolchain's
# (/usr/TRIPLET). The target's libraries and the headers of the window and
# sound back ends are unpacked from the target's Debian packages into a
# sysroot of their own (scripts/install-deps --cross), which installs no
# foreign package beside the build machine's: /opt/shapegen-cross/ARCH, or
# SHAPEGEN_CROSS_SYSROOT. Nothing needs binfmt_misc: test programs run under
# the emulator through CMAKE_CROSSCOMPILING_EMULATOR, and the tests start the
# programs under test through it too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${shapegen_cross_processor})
set(CMAKE_LIBRARY_ARCHITECTURE ${shapegen_cross_triplet})

set(CMAKE_C_COMPILER ${shapegen_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${shapegen_cross_triplet}-g++)

if(DEFINED ENV{SHAPEGEN_CROSS_SYSROOT})
  set(shapegen_cross_sysroot $ENV{SHAPEGEN_CROSS_SYSROOT})
else()
  set(shapegen_cross_sysroot /opt/shapegen-cross/${shapegen_cross_architecture})
endif()
set(shapegen_cross_libraries ${shapegen_cross_sysroot}/usr/lib/${shapegen_cross_triplet})

# Headers and libraries from the cross toolchain's tree and the sysroot only;
# programs (scdoc, python3) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${shapegen_cross_triplet} ${shapegen_cross_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${shapegen_cross_sysroot})
set(ENV{PKG_CONFIG_LIBDIR}
    ${shapegen_cross_libraries}/pkgconfig:${shapegen_cross_sysroot}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The sysroot's headers come after the toolchain's own, so that they can
# never stand in for the C library's; its libraries resolve each other's
# dependencies at link time.
set(shapegen_cross_includes
    "-idirafter ${shapegen_cross_sysroot}/usr/include -idirafter ${shapegen_cross_sysroot}/usr/include/${shapegen_cross_triplet}")
set(CMAKE_C_FLAGS_INIT "${shapegen_cross_includes}")
set(CMAKE_CXX_FLAGS_INIT "${shapegen_cross_includes}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${shapegen_cross_libraries}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${shapegen_cross_libraries}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${shapegen_cross_libraries}")

# Only the headers of Xlib are unpacked: the benchmarks' X11 floor, and
# Google Benchmark, are the build machine's alone.
set(CMAKE_DISABLE_FIND_PACKAGE_X11 ON)
set(CMAKE_DISABLE_FIND_PACKAGE_benchmark ON)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${shapegen_cross_emulator} -L /usr/${shapegen_cross_triplet}
    -E LD_LIBRARY_PATH=${shapegen_cross_libraries})
