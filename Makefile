# Front door: make run, make test, make build, make sanitize, make bench, make fuzz, make lint.
SHELL := /bin/bash
JOBS ?= 2
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps build run test sanitize sanitize-asan sanitize-tsan bench fuzz lint e2e-prometheus screenshots clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: deps $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j$(JOBS) --target tunnelgauge

run: build
	@mkdir -p examples/log
	cd examples && exec ../$(BUILD)/tunnelgauge --config tunnelgauge.yaml

test: deps $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j$(JOBS)
	@cd $(BUILD) && ctest -j$(JOBS) --output-on-failure

# AddressSanitizer + UndefinedBehaviorSanitizer, then ThreadSanitizer, each over the whole suite.
sanitize: sanitize-asan sanitize-tsan

sanitize-asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTG_SANITIZE=asan >/dev/null
	@cmake --build build-asan -j$(JOBS)
	@cd build-asan && ctest -j$(JOBS) --output-on-failure

sanitize-tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTG_SANITIZE=tsan >/dev/null
	@cmake --build build-tsan -j$(JOBS)
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest -j$(JOBS) --output-on-failure $(TSAN_CTEST_ARGS)

bench: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTG_BUILD_TESTS=OFF -DTG_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j$(JOBS)
	@for b in build-bench/bench/bench_*; do "$$b"; done

clean:
	rm -rf build build-*
