# Thin entry point. `make run` is the main job, `make test` builds everything and runs every test.
# Build trees: build/arm (firmware images, release objects) and build/host (emulator, tools, tests).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RUN_ARGS ?=

.PHONY: setup build build-arm build-host test test-asan unit system identity run fuzz bench clean

setup:
	./scripts/setup

build-arm: setup
	cmake --preset arm >/dev/null
	cmake --build build/arm -j $(JOBS)

build-host: setup
	cmake --preset host >/dev/null
	cmake --build build/host -j $(JOBS)

build: build-arm build-host

# The fast paths' identity on the emulated core takes minutes of CPU: `make identity` (and
# `make bench`) run it, `make test` does not.
test: build
	ctest --test-dir build/host --output-on-failure -j $(JOBS) -LE identity-target
	./scripts/fuzz 30

# The unit and system tests with the host tree under ASan and UBSan (build/host-asan).
test-asan: build
	cmake --preset host-asan >/dev/null
	cmake --build build/host-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build/host-asan --output-on-failure -j $(JOBS) -LE identity-target

# A longer fuzz run: make fuzz FUZZ_SECONDS=3600
FUZZ_SECONDS ?= 600
fuzz: setup
	./scripts/fuzz $(FUZZ_SECONDS)

unit: build
	ctest --test-dir build/host --output-on-failure -j $(JOBS) -L unit

system: build
	ctest --test-dir build/host --output-on-failure -j $(JOBS) -L system

identity: build
	ctest --test-dir build/host --output-on-failure -L identity

# The main job builds quietly: the build's output goes to build/run-build.log and is shown only
# when the build fails.
run:
	@mkdir -p build
	@$(MAKE) --no-print-directory build >build/run-build.log 2>&1 || { cat build/run-build.log; echo "make run: the build failed (log: build/run-build.log)"; exit 1; }
	./tools/run-main-job $(RUN_ARGS)

bench: build
	./tools/bench

clean:
	rm -rf build
