# The README's two commands: `make run` and `make test`; `make fuzz` runs the
# fuzz targets (FUZZ_TIME seconds each, FUZZ_JOBS at once, FUZZ_TARGETS to
# pick some).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_TIME ?= 180
FUZZ_JOBS ?= $(shell n=$$(nproc); echo $$(( n > 3 ? n - 2 : 1 )))
FUZZ_TARGETS ?=

.PHONY: deps configure build run test bench fuzz clean

deps:
	@./scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./scripts/run-program $(BUILD)

test: build
	@./scripts/run-tests $(BUILD)

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target brelvix_bench
	@$(BUILD)/brelvix_bench

fuzz: deps
	@./scripts/fuzz $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
