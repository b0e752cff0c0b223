# One-line entry points; the real build is CMake's.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Extra CMake settings for every build, e.g. CMAKE_FLAGS=-DKEP_WERROR=ON (CI).
CMAKE_FLAGS ?=
export CMAKE_FLAGS

.PHONY: all deps configure build programs test build-asan test-asan test-tsan test-windows windows fuzz demo bench install package clean

all: build

deps:
	@./scripts/install-deps

# Everything: the programs, the tests and the benchmarks.
configure:
	@./scripts/install-deps programs tests
	@cmake -S . -B $(BUILD) -DBUILD_TESTING=ON -DKEP_BENCH=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The end-to-end tests (label e2e, and those of the .exe files under Wine)
# spend most of their time waiting on the line's pace (a tenth of a
# processor each), so they run three to a processor, after the others; both
# runs report before make fails.
E2E_JOBS ?= $(shell echo $$(( $(JOBS) * 3 )))

test: build
	@./scripts/install-deps package
	@status=0; \
	 ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE 'wine|e2e' || status=1; \
	 ctest --test-dir $(BUILD) --output-on-failure -j $(E2E_JOBS) -L e2e -LE wine || status=1; \
	 exit $$status

# The unit and whole-program tests under AddressSanitizer with
# UndefinedBehaviorSanitizer; the tmux end-to-end tests (label e2e) run only
# in `test`. The programs run on one thread (their serial lines are serviced
# in their own waits) but for the writer of a line's trace, so ThreadSanitizer
# runs the tests labelled threads, those that start threads of their own (the
# terminal's, the line trace's), and builds only their executables.
build-asan:
	@./scripts/install-deps programs tests
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKEP_SANITIZE=address,undefined -DKEP_BENCH=OFF -DKEP_E2E=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)

test-asan: build-asan
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE e2e

test-tsan:
	@./scripts/install-deps programs tests
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKEP_SANITIZE=thread -DKEP_BENCH=OFF -DKEP_E2E=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target tests_threads
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L threads

# 4700U.exe and TARN.exe, cross-built with MinGW-w64 and statically linked,
# and the zip to hand out (the programs without their debugging information,
# the README and the user guides of docs/ with the plot's picture): build-windows/kep4700-windows.zip.
WINDOWS_BUILD ?= build-windows
WINDOWS_ZIP = $(WINDOWS_BUILD)/kep4700-windows.zip

# The build's optimisation (-O2) without debugging information: the zip's
# programs are stripped, Wine runs the tests without it, and writing it into
# every statically linked executable took a quarter of the build's time.
windows:
	@./scripts/install-deps windows
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target configurator_program TARN
	@rm -rf $(WINDOWS_ZIP) $(WINDOWS_BUILD)/zip && mkdir -p $(WINDOWS_BUILD)/zip
	@x86_64-w64-mingw32-strip -o $(WINDOWS_BUILD)/zip/4700U.exe $(WINDOWS_BUILD)/4700U.exe
	@x86_64-w64-mingw32-strip -o $(WINDOWS_BUILD)/zip/TARN.exe $(WINDOWS_BUILD)/TARN.exe
	@mkdir -p $(WINDOWS_BUILD)/zip/docs
	@cp README.md $(WINDOWS_BUILD)/zip/
	@cp docs/*.md docs/*.svg docs/*.csv $(WINDOWS_BUILD)/zip/docs/
	@cd $(WINDOWS_BUILD)/zip && zip -q ../kep4700-windows.zip 4700U.exe TARN.exe README.md docs/*.md docs/*.svg docs/*.csv
	@echo "$(WINDOWS_ZIP)"

# The Windows build's tests under Wine: its unit and whole-program tests,
# then the end-to-end tests of the .exe files in tmux against drivesim (label
# wine in the POSIX build), which wait on the line as make test's do.
test-windows: windows build
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS) -L wine
	@ctest --test-dir $(BUILD) --output-on-failure -j $(E2E_JOBS) -L wine

# Each fuzz target for FUZZ_SECONDS (default 60), built with clang in build-fuzz.
fuzz:
	@./scripts/install-deps fuzz
	@./scripts/fuzz

# The three programs alone, without the tests: only what they need is
# installed, and make's pages go to a log unless the build fails.
PROGRAMS = configurator_program TARN drivesim
programs:
	@./scripts/install-deps programs
	@echo "building 4700U, TARN and drivesim in $(BUILD)/ (log: $(BUILD)/programs-build.log)"
	@mkdir -p $(BUILD)
	@{ cmake -S . -B $(BUILD) -DBUILD_TESTING=OFF -DKEP_BENCH=OFF $(CMAKE_FLAGS) && \
	   cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS); } >$(BUILD)/programs-build.log 2>&1 || \
	 { tail -n 40 $(BUILD)/programs-build.log; exit 1; }

demo: programs
	@./scripts/demo $(BUILD)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# Programs, manual pages, bash completion, the README and the guides under PREFIX
# (DESTDIR is honoured): make install PREFIX=$$HOME/.local
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The .deb, made by CPack from the same install: $(BUILD)/kep4700_<version>_<arch>.deb
package: build
	@./scripts/install-deps package
	@cmake --build $(BUILD) --target package

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz $(WINDOWS_BUILD)
