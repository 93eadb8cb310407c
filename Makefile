# The README's two commands: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test bench clean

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

clean:
	rm -rf $(BUILD)
