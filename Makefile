# Front door: make run, make test, make build, make sanitize, make bench, make fuzz, make lint.
SHELL := /bin/bash
JOBS ?= 2
BUILD ?= build
CMAKE_FLAGS ?=
# ThreadSanitizer runs the tests that exercise concurrency: overlapping scrapes, the server's
# lifecycle, the limiter's refill task, the logger and the registries under load.
TSAN_TESTS := ^e2e\.test_(stress|lifecycle)$$|^(ServerTest|RateLimiterTest)\.
TSAN_TESTS := $(TSAN_TESTS)|[Cc]oncurren|[Pp]arallel|[Tt]hread|[Oo]verlap|Race
TSAN_CTEST_ARGS ?= -R '$(TSAN_TESTS)'
# libFuzzer builds need a clang that accepts libstdc++ 12's <expected> (clang 14 does not). With
# clang, libstdc++ 12's own stable_sort trips -Wdeprecated-declarations; g++ builds keep it.
FUZZ_CC ?= clang-19
FUZZ_CXX ?= clang++-19
FUZZ_SECONDS ?= 60
FUZZ_FLAGS := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
	-fno-omit-frame-pointer -Wno-deprecated-declarations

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
	@cd build-tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$(abspath tests/tsan.supp)" ctest -j$(JOBS) --output-on-failure $(TSAN_CTEST_ARGS)

bench: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTG_BUILD_TESTS=OFF -DTG_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j$(JOBS)
	@for b in build-bench/bench/bench_*; do "$$b"; done

# libFuzzer targets under fuzz/, each run for FUZZ_SECONDS after replaying its regressions.
fuzz: deps
	@scripts/install-deps quality
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DTG_BUILD_TESTS=OFF -DTG_BUILD_FUZZ=ON -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" >/dev/null
	@cmake --build build-fuzz -j$(JOBS)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz build-fuzz

# A real Prometheus server and promtool against the built exporter.
e2e-prometheus: build
	@scripts/install-deps e2e
	@cd tests/e2e && TG_REQUIRE_PROMETHEUS=1 TG_BINARY="$(abspath $(BUILD))/tunnelgauge" \
		TG_FIXTURES="$(abspath tests/fixtures)" TG_EXAMPLES="$(abspath examples)" \
		python3 -m unittest -v test_prometheus

# clang-format and clang-tidy over the tree, with the compile commands of $(BUILD).
lint: build
	@scripts/install-deps quality
	@scripts/lint $(BUILD)

screenshots: build
	@scripts/install-deps browser
	@scripts/screenshot --binary $(BUILD)/tunnelgauge

clean:
	rm -rf build build-*
