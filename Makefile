# The two commands of this project:
#   make demo   installs what is missing, builds, and runs the main job
#   make test   installs what is missing, builds, and runs every test
BUILD      ?= build
JOBS       ?= $(shell nproc)
# Most tests spend their time waiting on the line's half-second pauses,
# so ctest runs many more of them at once than there are cores.
TEST_JOBS  ?= $(shell n=$$(nproc); echo $$(( n * 4 > 16 ? n * 4 : 16 )))

.PHONY: all deps configure build demo test test-plain test-sanitize test-fuzz test-minimal bench deb clean

all: build

deps:
	@scripts/install-deps.sh

# A plain `make` builds with what is installed; only demo, test and bench
# install missing packages first.
configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRF_BUILD_TESTS=ON -DRF_SANITIZE=OFF >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: deps
	$(MAKE) build
	$(BUILD)/tools/rangefinder scan --every 32 --svg $(BUILD)/demo-scan.svg

test: deps
	$(MAKE) test-plain test-fuzz test-sanitize test-minimal

# Options are given every time: a build folder configured earlier with other
# values keeps them in its cache, and a suite that found no tests must fail.
test-plain: build
	ctest --test-dir $(BUILD) -j $(TEST_JOBS) --output-on-failure --no-tests=error

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
# any report stops the test that made it, and so fails the run.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
test-sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRF_BUILD_TESTS=ON -DRF_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir build-asan -j $(TEST_JOBS) --output-on-failure --no-tests=error

# The dependency-free parts alone: the library, the simulator, the keepers
# and the program configure and build with the middleware types and the
# test suite off, as on a machine without omniORB or GoogleTest.
test-minimal:
	cmake -S . -B build-minimal -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRF_MIDDLEWARE=OFF -DRF_BUILD_TESTS=OFF >/dev/null
	cmake --build build-minimal -j $(JOBS)
	build-minimal/tools/rangefinder scan --first 384 --last 384 --format csv >/dev/null

# A short fuzz run of every target (clang's libFuzzer), FUZZ_SECONDS each.
FUZZ_SECONDS ?= 20
test-fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRF_BUILD_TESTS=OFF \
	  -DRF_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzz-run

# Benchmarks, in Release mode in a build folder of their own; they print
# their figures and a closing table of ratios, and fail if a row missed its
# target. BENCH_FILTER (a regular expression over benchmark names) runs a
# part of them, e.g. make bench BENCH_FILTER=decode/
BENCH_FILTER ?=
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DRF_BUILD_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS) --target rangefinder-bench bench-laser-echo
	build-bench/bench/rangefinder-bench $(if $(BENCH_FILTER),--benchmark_filter='$(BENCH_FILTER)')

# Debian packages in build-deb/packages/: the library, its development files,
# the program, the Python module (and the ROS node where built), checked
# by lintian.
deb: deps
	JOBS=$(JOBS) scripts/make-deb.sh build-deb

clean:
	rm -rf $(BUILD) build-*
