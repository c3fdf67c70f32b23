# make run   build, start the simulated instrument and run orvik on it in demo/
# make test  build the sanitizer test build and pass every test
# make crash-test  the power-cut test at full size
# make fuzz  build the fuzz targets with clang and run each for FUZZ_SECONDS
# make install  the programs, manual pages and sample files into PREFIX
#               (default /usr/local), staged under DESTDIR when that is given
# make package  the Debian package build-package/vx3suite_VERSION_ARCH.deb
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
TEST_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
# Empty: every target; else names such as "parameter_file orvik_reply".
FUZZ_TARGETS ?=
PREFIX ?= /usr/local
DESTDIR ?=
PACKAGE_BUILD ?= build-package

.PHONY: all run test deps build programs test-build bench bench-servr format clean fuzz fuzz-build \
  install package

all: build

deps:
	@bash scripts/deps.sh

# The release and the test build treat warnings as errors (so does CI, which runs
# make test); a plain cmake build, a user's or a packager's, does not.
build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The programs alone, without the tests and benchmarks: what the demos need.
PROGRAMS = orvik vx3test vx3servr vx3sim iarmeval
programs: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

# The install prefix is given when the build is configured: the manual pages
# name the installed sample files by it.
install: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS) man_pages changelog
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# A packager's build of its own: installed under /usr, Debian's compiler and
# linker flags (hardening), no tests; CPack's DEB generator makes the package
# from the install rules and lintian checks it where it is installed.
package: deps
	@CXXFLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) \
	  $$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)" \
	  LDFLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
	  -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@rm -f $(PACKAGE_BUILD)/*.deb
	@cd $(PACKAGE_BUILD) && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
	@ls $(PACKAGE_BUILD)/*.deb
	@if command -v lintian >/dev/null; then lintian --fail-on error $(PACKAGE_BUILD)/*.deb; fi

test-build: deps
	@cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_BENCH=OFF \
	  -DWARNINGS_AS_ERRORS=ON >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)

test: test-build
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# make crash-test  the power-cut test at full size: every cut of the recorded
# sessions in every mode of the test file layer (make test runs a bounded set)
.PHONY: crash-test
crash-test: test-build
	@cd $(TEST_BUILD) && VX3_CRASH_FULL=1 ./tests/vx3_tests --gtest_filter='PowerCut*'

run: programs
	@bash scripts/demo.sh $(BUILD)

# make run-lab     orvik and the simulator's console in tmux, F12 between them
# make demo-reset  the demo's sample files back (the replaced ones kept aside)
.PHONY: run-lab demo-reset

run-lab: programs
	@bash scripts/run_lab.sh $(BUILD)

demo-reset:
	@bash scripts/demo_reset.sh $(BUILD)

# make run-vx3test   the test terminal vx3test on the simulated instrument in demo/
# make run-vx3servr  the service terminal vx3servr on the simulated instrument in demo/
.PHONY: run-vx3test run-vx3servr

run-vx3test: programs
	@bash scripts/demo.sh $(BUILD) vx3test

run-vx3servr: programs
	@bash scripts/demo.sh $(BUILD) vx3servr

bench: build
	@bash bench/run.sh $(BUILD)

bench-servr: build
	@bash bench/servr_run.sh $(BUILD)

fuzz-build: deps
	@bash tests/fuzz/check_clang.sh
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DFUZZ=ON -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	@bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

format:
	@git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD)
