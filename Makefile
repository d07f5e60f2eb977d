# The two commands of this project:
#   make demo   installs what is missing, builds, and runs the main job
#   make test   installs what is missing, builds, and runs every test
BUILD      ?= build
JOBS       ?= $(shell nproc)
# Most tests spend their time waiting on the line's half-second pauses,
# so ctest runs many more of them at once than there are cores.
TEST_JOBS  ?= $(shell n=$$(nproc); echo $$(( n * 4 > 16 ? n * 4 : 16 )))

.PHONY: all deps configure build demo test test-plain test-sanitize bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/tools/rangefinder scan --every 32 --svg $(BUILD)/demo-scan.svg

test: test-plain

test-plain: build
	ctest --test-dir $(BUILD) -j $(TEST_JOBS) --output-on-failure

# Benchmarks, in Release mode in a build folder of their own; they print
# their figures and a closing table of ratios and never fail the build.
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DRF_BUILD_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS) --target rangefinder-bench bench-laser-echo
	build-bench/bench/rangefinder-bench --benchmark_color=false

clean:
	rm -rf $(BUILD) build-*
