# make run   — install what is missing, build, install the plug-ins, start ashfen (or render a demo)
# make test  — install what is missing, build, run every test
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test install bench check-deep clean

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

bench: build
	@$(BUILD)/bench/ashfen_bench

clean:
	rm -rf $(BUILD) $(BUILD).configure.log
