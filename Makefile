# kelva: the two commands a person needs are `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
DATA_FILES = kelva.mod kelva0.kv3 kelvap.kv3 kelvat.kv3 kelvat2.kv3 kelvaf.kv3 han.fnt
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
FUZZ_SECONDS ?= 30

.PHONY: all deps deps-test build data run test test-sanitize soak fuzz fuzz-smoke bench bench-pace bench-video bench-scale clean
.PHONY: deps-package build-package install deb deps-web web serve-web web-test-deps

all: build

deps:
	@bash scripts/deps.sh build

deps-test:
	@bash scripts/deps.sh test

# Where the tests find the site and the package, whatever the trees are called.
TREE_FLAGS = -DKELVA_WEB_SITE=$(abspath $(WEB_BUILD))/site -DKELVA_PACKAGE_DIR=$(abspath $(BUILD_PACKAGE))
build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(TREE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

# Forges the seven data files into build/data when any is missing.
data: build
	@missing=0; for f in $(DATA_FILES); do [ -f $(BUILD)/data/$$f ] || missing=1; done; \
	if [ $$missing = 1 ]; then $(BUILD)/bin/kelva-forge --out $(BUILD)/data; fi

# The browser build: emscripten into $(WEB_BUILD), the static site (page,
# script, .wasm, the forged data) in $(WEB_BUILD)/site. libxmp comes from
# Debian's source package at the installed libxmp-dev's version.
WEB_BUILD ?= build-web
WEB_PORT ?= 8080
WEB_ENV = NODE_PATH=/usr/share/nodejs
deps-web:
	@bash scripts/deps.sh web

web: deps-web data
	@bash scripts/libxmp-source.sh $(WEB_BUILD)/src
	@$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DKELVA_XMP_SOURCE=$(CURDIR)/$(WEB_BUILD)/src/libxmp -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node >/dev/null
	@$(WEB_ENV) cmake --build $(WEB_BUILD) -j$(JOBS)
	@mkdir -p $(WEB_BUILD)/site/data
	@for f in $(DATA_FILES); do cp $(BUILD)/data/$$f $(WEB_BUILD)/site/data/$$f; done
	@bash scripts/site-size.sh $(WEB_BUILD)/site

# The browser tests' driver (puppeteer-core) from its lockfile.
web-test-deps: deps-web
	@if [ ! -f tests/web/node_modules/.package-lock.json ] || \
	  [ tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]; then \
	  cd tests/web && npm ci --no-audit --no-fund --loglevel=error; fi

serve-web: web
	@echo "kelva: serving $(WEB_BUILD)/site at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C ends)"
	@cd $(WEB_BUILD)/site && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

run: data
	@cd $(BUILD)/data && ../bin/kelva

test: deps-test build deb web web-test-deps
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# leaks, use of stack frames after return and static initialisation order
# included. The soak runs its short form here (KELVA_SOAK_FRAMES=100000 for
# the long one).
SANITIZE_ASAN = detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
test-sanitize: deps-test deb
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKELVA_SANITIZE=ON -DKELVA_BENCH=OFF $(TREE_FLAGS) >/dev/null
	@cmake --build build-sanitize -j$(JOBS)
	@cd build-sanitize && ASAN_OPTIONS=$(SANITIZE_ASAN) UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS)

# The long soak: kelva-render for SOAK_FRAMES frames (twice per data set)
# under both sanitizers; takes about 10 minutes at 100000.
SOAK_FRAMES ?= 100000
soak: deps-test
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKELVA_SANITIZE=ON -DKELVA_BENCH=OFF $(TREE_FLAGS) >/dev/null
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

# The pace's real-time runs take minutes: they are bench-pace's.
bench: build
	@$(BUILD)/bin/kelva-bench --benchmark_filter=-BM_PaceRealTime

# Passes a second: the desktop's pacing at 50 to 240 Hz (fake clock and real
# sleeps), and the page in chromium at 60, 50 and 144 Hz.
bench-pace: build web web-test-deps
	@$(WEB_ENV) bash scripts/bench-pace.sh $(BUILD) $(WEB_BUILD)/site

# ---- Installing ---------------------------------------------------------
# One packaging build (Debian's compiler and linker flags, hardening
# included; no tests) that both `make install` and `make deb` take the
# binaries, the forged data and the icons from.
BUILD_PACKAGE ?= build-pkg
PREFIX ?= /usr/local
PACKAGE_BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deps-package:
	@bash scripts/deps.sh package

build-package: deps-package
	@cmake -S . -B $(BUILD_PACKAGE) -DCMAKE_BUILD_TYPE=None -DKELVA_TESTS=OFF -DKELVA_BENCH=OFF \
	  -DCMAKE_C_FLAGS="$$($(PACKAGE_BUILDFLAGS) CFLAGS) $$($(PACKAGE_BUILDFLAGS) CPPFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(PACKAGE_BUILDFLAGS) CXXFLAGS) $$($(PACKAGE_BUILDFLAGS) CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(PACKAGE_BUILDFLAGS) LDFLAGS)" >/dev/null
	@cmake --build $(BUILD_PACKAGE) -j$(JOBS)

# Into PREFIX (default /usr/local; DESTDIR=... stages it), binaries stripped.
install: build-package
	@cmake --install $(BUILD_PACKAGE) --prefix $(PREFIX) --strip >/dev/null
	@echo "installed under $(DESTDIR)$(PREFIX); start it with $(PREFIX)/games/kelva"

# kelva_<version>_<arch>.deb here (and in $(BUILD_PACKAGE)).
deb: build-package
	@cd $(BUILD_PACKAGE) && rm -f kelva_*.deb && cpack -G DEB >/dev/null
	@rm -f kelva_*.deb && cp $(BUILD_PACKAGE)/kelva_*.deb . && ls kelva_*.deb

# The desktop window's CPU share under Xvfb at 960x720, per presentation path.
.PHONY: bench-desktop
bench-desktop: deps-test data
	@bash scripts/bench-desktop.sh $(BUILD)/bin/kelva $(BUILD)/data

# kelva-render's clips: how long 60 s of demo takes as MP4, WebM and GIF.
bench-video: data
	@bash scripts/bench-video.sh $(BUILD)

# kelva-render --bench on the forged data, then on a large convex object (a
# finely divided sphere through the mesh import): frame times at levels 0, 8
# and 16 and the floor, each taken in one run.
bench-scale: data
	@$(BUILD)/bin/kelva-render --bench --data $(BUILD)/data
	@bash scripts/bench-scale.sh $(BUILD)/bin $(BUILD)/bench-scale

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz $(BUILD_PACKAGE) kelva_*.deb $(WEB_BUILD)
