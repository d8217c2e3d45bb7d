# The two commands of the README, and a few for developers.
#   make run      one controller step in a fresh run/ directory
#   make test     build and run the whole test suite
#   make package  the Debian package, in build-package/
#   make package-windows  the Windows zip and MSI, in build-windows/
#   make package-arm64, make package-armhf  the arm64 and armhf packages
#   make soak     10,000 figure runs with a viewer open (not part of CI)
#   make test-debian13  the window tests on Debian 13's desktops (not part of CI)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Most tests wait on servers, windows and clocks rather than on a core, so
# more of them run at once than there are cores.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) + 4 )))
SOAK_RUNS ?= 10000

.PHONY: all deps package-deps windows-deps cross-deps package-arm64 package-armhf test-deps configure build programs run test test-debian13 bench soak package package-windows format clean

all: build

deps:
	@./scripts/install-deps

package-deps:
	@./scripts/install-deps --package

windows-deps:
	@./scripts/install-deps --windows

test-deps:
	@./scripts/install-deps --test

# The developer build: everything, tests included, warnings as errors.
configure: test-deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DSHAPEGEN_WERROR=ON > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The programs and tools, without the tests, in build-programs/: a step needs
# shapegen, shapegen-screen and shapegen-record, the README's examples also
# shapegen-render.
programs: deps
	@cmake --preset programs > /dev/null
	@cmake --build build-programs -j $(JOBS) --target shapegen shapegen-screen shapegen-record shapegen-render

run: programs
	@./scripts/run-step build-programs

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS)

package: package-deps
	@./scripts/build-package

# The window tests and figure runs of the installed package in a Debian 13
# root made with debootstrap (as root; the root is kept and reused).
test-debian13: build package
	@./scripts/install-deps --debian13
	@./scripts/test-debian13 $(BUILD_DIR)

# The arm64 and armhf packages, cross-built, in build-package-ARCH/.
package-arm64 package-armhf: cross-deps
	@./scripts/build-package $(@:package-%=%)

cross-deps:
	@./scripts/install-deps --cross

# The Windows programs cross-built with mingw-w64 (the windows preset, in
# build-windows/) and their zip, build-windows/shapegen-VERSION-windows-x64.zip.
package-windows: windows-deps
	@./scripts/build-windows-package

bench: build package
	@./scripts/run-benchmarks $(BUILD_DIR)

# Many figure runs on one screen file with a viewer open, on an Xvfb server of
# its own: failures, run-time percentiles, the viewer's fds and memory.
soak: build
	@./scripts/soak $(BUILD_DIR) $(SOAK_RUNS)

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	@rm -rf $(BUILD_DIR) build-programs build-package build-windows build-asan build-tsan build-fuzz \
	    build-arm64 build-armhf build-s390x build-package-arm64 build-package-armhf run
