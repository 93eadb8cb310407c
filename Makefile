# The README's two commands: `make run` and `make test`.
BUILD ?= build
# The Windows build: cross-built with mingw-w64, its tests run under Wine.
WIN_BUILD ?= build-win
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build win-build run test bench clean

deps:
	@./scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./scripts/run-program $(BUILD)

# The Windows libraries are built once per machine (scripts/build-win-deps
# prints where they are).
win-build: deps
	@prefix=$$(JOBS=$(JOBS) ./scripts/build-win-deps) && \
	  cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	    -DBRELVIX_WIN_DEPS="$$prefix" $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

test: build win-build
	@./scripts/run-tests $(BUILD) $(WIN_BUILD)

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target brelvix_bench
	@$(BUILD)/brelvix_bench

clean:
	rm -rf $(BUILD) $(WIN_BUILD)
