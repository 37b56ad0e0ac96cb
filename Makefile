# kelva: the two commands a person needs are `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
DATA_FILES = kelva.mod kelva0.kv3 kelvap.kv3 kelvat.kv3 kelvat2.kv3 kelvaf.kv3 han.fnt
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
FUZZ_SECONDS ?= 30

.PHONY: all deps deps-test build data run test test-sanitize soak fuzz fuzz-smoke bench bench-scale clean

all: build

deps:
	@bash scripts/deps.sh build

deps-test:
	@bash scripts/deps.sh test

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

# Forges the seven data files into build/data when any is missing.
data: build
	@missing=0; for f in $(DATA_FILES); do [ -f $(BUILD)/data/$$f ] || missing=1; done; \
	if [ $$missing = 1 ]; then $(BUILD)/bin/kelva-forge --out $(BUILD)/data; fi

run: data
	@cd $(BUILD)/data && ../bin/kelva

test: deps-test build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# leaks, use of stack frames after return and static initialisation order
# included. The soak runs its short form here (KELVA_SOAK_FRAMES=100000 for
# the long one).
SANITIZE_ASAN = detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
test-sanitize: deps-test
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKELVA_SANITIZE=ON -DKELVA_BENCH=OFF >/dev/null
	@cmake --build build-sanitize -j$(JOBS)
	@cd build-sanitize && ASAN_OPTIONS=$(SANITIZE_ASAN) UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS)

# The long soak: kelva-render for SOAK_FRAMES frames (twice per data set)
# under both sanitizers; takes about 10 minutes at 100000.
SOAK_FRAMES ?= 100000
soak: deps-test
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKELVA_SANITIZE=ON -DKELVA_BENCH=OFF >/dev/null
	@cmake --build build-sanitize -j$(JOBS)
	@cd build-sanitize && KELVA_SOAK_FRAMES=$(SOAK_FRAMES) ASAN_OPTIONS=$(SANITIZE_ASAN) \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -V -j4 -R 'forge_test_data|Soak'

# libFuzzer targets, built with clang into build-fuzz/bin.
fuzz: deps-test
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVA_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j$(JOBS)

# Every fuzz target for a short, bounded time from its committed corpus.
fuzz-smoke: fuzz
	@bash scripts/fuzz-smoke.sh build-fuzz/bin $(FUZZ_SECONDS)

bench: build
	@$(BUILD)/bin/kelva-bench

# kelva-render --bench on the forged data, then on a large convex object (a
# finely divided sphere through the mesh import): frame times at levels 0, 8
# and 16 and the floor, each taken in one run.
bench-scale: data
	@$(BUILD)/bin/kelva-render --bench --data $(BUILD)/data
	@bash scripts/bench-scale.sh $(BUILD)/bin $(BUILD)/bench-scale

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz
