# make run   — install what is missing, build, install the plug-ins, start ashfen (or render a demo)
# make test  — install what is missing, build, run every test (bounded torture and fuzz runs, and the
#              threaded tests under ThreadSanitizer, included)
# make check-deep — the same with a long soak: ASHFEN_SOAK=10 (ten times the audio), 10 min per fuzz
#              target and every unit test under ThreadSanitizer
# make check-tsan — every unit test under ThreadSanitizer
# make fuzz  — only the libFuzzer targets (their own clang build in $(BUILD)-fuzz), ASHFEN_FUZZ_SECONDS each
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test install bench check-deep check-tsan fuzz clean

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) > $(BUILD).configure.log 2>&1 || (cat $(BUILD).configure.log; exit 1)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

install: build
	@bash scripts/install-plugins.sh $(BUILD)

run: install
	@bash scripts/run.sh $(BUILD)

test: build
	@bash scripts/test.sh $(BUILD)

check-deep: build
	@ASHFEN_TSAN_FILTER='*' ASHFEN_SOAK=$${ASHFEN_SOAK:-10} ASHFEN_FUZZ_SEED=$${ASHFEN_FUZZ_SEED:-0} ASHFEN_FUZZ_STRICT=1 ASHFEN_FUZZ_SECONDS=$${ASHFEN_FUZZ_SECONDS:-600} bash scripts/test.sh $(BUILD)

check-tsan: setup
	@cmake -S . -B $(BUILD)-tsan -G Ninja -DASHFEN_SANITIZE=thread -DASHFEN_BUILD_BENCH=OFF > $(BUILD)-tsan.configure.log 2>&1 || (cat $(BUILD)-tsan.configure.log; exit 1)
	@cmake --build $(BUILD)-tsan --target ashfen_tests -j $(JOBS)
	@TSAN_OPTIONS=halt_on_error=1 $(BUILD)-tsan/tests/ashfen_tests

fuzz: setup
	@ASHFEN_FUZZ_SEED=$${ASHFEN_FUZZ_SEED:-0} bash tests/fuzz/run.sh $(BUILD)-fuzz

bench: build
	@$(BUILD)/bench/ashfen_bench

clean:
	rm -rf $(BUILD) $(BUILD).configure.log $(BUILD)-fuzz $(BUILD)-fuzz.configure.log $(BUILD)-tsan $(BUILD)-tsan.configure.log
