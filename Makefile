# Torvalin: set-up, build, run and test.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench sanitize fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# The window finds its files relative to the working directory.
run: build
	./$(BUILD)/bin/torvalin

test: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

ECOLI_CORE ?= /usr/share/python-cobra/data/e_coli_core.xml
GENOME_SCALE ?= ../shared/models/salmonella.xml

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b || exit 1; done
	@echo "== plotter_bench"; ./$(BUILD)/bin/plotter_bench
	@echo "== gui_bench"; QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" ./$(BUILD)/bin/gui_bench 2>/dev/null
	@echo "== cbm_bench $(ECOLI_CORE)"; ./$(BUILD)/bin/cbm_bench $(ECOLI_CORE)
	@if [ -f $(GENOME_SCALE) ]; then echo "== cbm_bench $(GENOME_SCALE)"; ./$(BUILD)/bin/cbm_bench $(GENOME_SCALE); fi
	@echo "== workbook reader against openpyxl"; /usr/bin/python3 bench/workbook_vs_openpyxl.py $(BUILD)/bin/bench_workbook
	@echo "== bundled crops against published growth data"; ./$(BUILD)/bin/crop_check data/Zazed_Ezez

sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORVALIN_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The workbook reader under libFuzzer for a bounded time (FUZZ_SECONDS, default 300).
fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTORVALIN_FUZZ=ON -DTORVALIN_BUILD_TESTS=OFF -DTORVALIN_BUILD_BENCH=OFF \
	  "-DCMAKE_C_FLAGS=-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer" \
	  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
	cmake --build build-fuzz --target fuzz_workbook fuzz_yaml -j $(JOBS)
	mkdir -p build-fuzz/corpus/workbook
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ./build-fuzz/bin/fuzz_workbook \
	  -max_total_time=$(or $(FUZZ_SECONDS),300) -rss_limit_mb=2560 -timeout=30 -dict=fuzz/workbook.dict -artifact_prefix=build-fuzz/ \
	  build-fuzz/corpus/workbook fuzz/seeds/workbook tests/platform/workbook/data
	mkdir -p build-fuzz/corpus/yaml && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ./build-fuzz/bin/fuzz_yaml -max_total_time=$(or $(FUZZ_SECONDS),300) -rss_limit_mb=2560 -timeout=30 -dict=fuzz/yaml.dict -artifact_prefix=build-fuzz/yaml- build-fuzz/corpus/yaml fuzz/seeds/yaml
	cmake --build build-fuzz --target fuzz_snapshot -j $(JOBS)
	FUZZ_SNAPSHOT_SEED_DIR=build-fuzz/corpus/snapshot UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ./build-fuzz/bin/fuzz_snapshot -max_total_time=$(or $(FUZZ_SECONDS),300) -rss_limit_mb=2560 -timeout=30 -artifact_prefix=build-fuzz/snapshot- build-fuzz/corpus/snapshot fuzz/seeds/snapshot

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
