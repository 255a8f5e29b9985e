# Two commands do everything on a fresh machine:
#   make run    install what is missing, build, boot the simulated board here
#   make test   install what is missing, build both configurations, run every test
# Release output goes to build/, the sanitizer (ASan + UBSan) build to build-san/.

JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all setup build build-san run test test-release test-san bench clean

all: build

setup:
	@sh tools/setup.sh

build: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

build-san: setup
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFL_SANITIZE=ON
	cmake --build build-san -j $(JOBS)

run: build
	./build/ferrolite $(ARGS)

# The collector scans the C stack conservatively, so ASan's fake stacks stay off.
SAN_ENV = ASAN_OPTIONS=detect_stack_use_after_return=0:abort_on_error=0 \
          UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

test-san: build-san
	$(SAN_ENV) ctest --test-dir build-san -j $(JOBS) --output-on-failure

test-release: build
	ctest --test-dir build -j $(JOBS) --output-on-failure

# The sanitizer run goes first so that the release summary closes the output.
test: test-san test-release

# Native micro-benchmarks of the core's data structures, then the Python
# programs of the shared benchmark suite against CPython (when present).
BENCH_DIR ?= ../shared/bench

bench: build
	cmake --build build -j $(JOBS) --target benchmarks
	for b in build/bench/*_bench; do [ -x "$$b" ] && "$$b" || true; done
	if [ -x $(BENCH_DIR)/run.sh ]; then bash $(BENCH_DIR)/run.sh; fi

clean:
	rm -rf build build-san
