# kelva: the two commands a person needs are `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
DATA_FILES = kelva.mod kelva0.kv3 kelvap.kv3 kelvat.kv3 kelvat2.kv3 kelvaf.kv3 han.fnt
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
FUZZ_SECONDS ?= 30

.PHONY: all deps deps-test build data run test test-nosimd test-sanitize soak fuzz fuzz-smoke bench bench-pace bench-video bench-scale clean
.PHONY: deps-package build-package install deb deps-web web serve-web web-test-deps web-page-deps web-serve-deps bench-web-load

all: build

deps:
	@bash scripts/deps.sh build

deps-test:
	@bash scripts/deps.sh test

# Where the tests find the site and the package, whatever the trees are called.
TREE_FLAGS = -DKELVA_WEB_SITE=$(abspath $(WEB_BUILD))/site -DKELVA_PACKAGE_DIR=$(abspath $(BUILD_PACKAGE))
# Quiet: one progress line, the whole output only on a failure (VERBOSE=1: all of it).
# WERROR=ON (as CI sets it) makes every warning an error in every build.
WERROR ?= OFF
build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DKELVA_WERROR=$(WERROR) $(TREE_FLAGS) >/dev/null
	@bash scripts/quiet-build.sh $(BUILD) $(JOBS)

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

WEB_SOURCES = libxmp:libxmp-dev:src/loaders libimagequant:libimagequant-dev:libimagequant.c \
  meshoptimizer:libmeshoptimizer-dev:src/simplifier.cpp tinyobjloader:libtinyobjloader-dev:tiny_obj_loader.cc
web: deps-web data web-page-deps
	@bash scripts/debian-source.sh $(WEB_BUILD)/src $(WEB_SOURCES)
	@$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DKELVA_XMP_SOURCE=$(CURDIR)/$(WEB_BUILD)/src/libxmp -DKELVA_IMPORT_SOURCE=$(CURDIR)/$(WEB_BUILD)/src \
	  -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node -DKELVA_WERROR=$(WERROR) >/dev/null
	@$(WEB_ENV) cmake --build $(WEB_BUILD) -j$(JOBS)
	@mkdir -p $(WEB_BUILD)/site/data
	@for f in $(DATA_FILES); do cp $(BUILD)/data/$$f $(WEB_BUILD)/site/data/$$f; done
	@cp platform/web/node_modules/fflate/umd/index.js $(WEB_BUILD)/site/fflate.js
	@$(BUILD)/bin/kelva-forge icon --web --data $(BUILD)/data --out $(WEB_BUILD)/site/icons 2>/dev/null >/dev/null
	@python3 scripts/site-files.py $(WEB_BUILD)/site
	@bash scripts/site-size.sh $(WEB_BUILD)/site

# The page's own npm packages (fflate, for the archive of the data files) from
# their lockfile.
web-page-deps: deps-web
	@if [ ! -f platform/web/node_modules/.package-lock.json ] || \
	  [ platform/web/package-lock.json -nt platform/web/node_modules/.package-lock.json ]; then \
	  cd platform/web && npm ci --no-audit --no-fund --loglevel=error; fi

# The browser tests' driver (puppeteer-core) and the site's server (sirv)
# from their lockfiles.
web-test-deps: deps-web web-serve-deps
	@if [ ! -f tests/web/node_modules/.package-lock.json ] || \
	  [ tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]; then \
	  cd tests/web && npm ci --no-audit --no-fund --loglevel=error; fi

SERVE_DIR = platform/web/serve
web-serve-deps: deps-web
	@if [ ! -f $(SERVE_DIR)/node_modules/.package-lock.json ] || \
	  [ $(SERVE_DIR)/package-lock.json -nt $(SERVE_DIR)/node_modules/.package-lock.json ]; then \
	  cd $(SERVE_DIR) && npm ci --no-audit --no-fund --loglevel=error; fi

# HTTP/1.1 with the build's gzip and brotli copies for browsers that take
# them, ETags, and Cache-Control: no-cache (every use asks whether a file
# changed; the answer is a short 304 when it did not).
serve-web: web web-serve-deps
	@echo "kelva: serving $(WEB_BUILD)/site at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C ends)"
	@bash scripts/serve-web.sh $(WEB_BUILD)/site $(WEB_PORT)

# The page's time to its first frame at 1.6 Mbit/s and 150 ms latency, as
# make serve-web serves it (scripts/bench-web-load.sh).
bench-web-load: web web-test-deps
	@bash scripts/bench-web-load.sh $(WEB_BUILD)/site 5

run: data
	@cd $(BUILD)/data && ../bin/kelva

test: deps-test build deb web web-test-deps
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The native suite built without SIMD (-DKELVA_SIMD=OFF), as the browser
# build draws: every filler then runs its plain form. The package's and the
# page's tests are left to `make test`; they run no code of this build.
test-nosimd: deps-test
	@cmake -S . -B build-nosimd $(CMAKE_FLAGS) -DKELVA_SIMD=OFF -DKELVA_BENCH=OFF -DKELVA_WERROR=$(WERROR) $(TREE_FLAGS) >/dev/null
	@cmake --build build-nosimd -j$(JOBS)
	@cd build-nosimd && ctest --output-on-failure -j$(JOBS) -E '^(Package\.|web_)'

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# leaks, use of stack frames after return and static initialisation order
# included. The soak runs its short form here (KELVA_SOAK_FRAMES=100000 for
# the long one).
SANITIZE_ASAN = detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
test-sanitize: deps-test deb
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKELVA_SANITIZE=ON -DKELVA_BENCH=OFF -DKELVA_WERROR=$(WERROR) $(TREE_FLAGS) >/dev/null
	@cmake --build build-sanitize -j$(JOBS)
	@cd build-sanitize && ASAN_OPTIONS=$(SANITIZE_ASAN) UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS)

# The long soak: kelva-render for SOAK_FRAMES frames (twice per data set)
# under both sanitizers; takes about 10 minutes at 100000.
SOAK_FRAMES ?= 100000
soak: deps-test
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKELVA_SANITIZE=ON -DKELVA_BENCH=OFF -DKELVA_WERROR=$(WERROR) $(TREE_FLAGS) >/dev/null
	@cmake --build build-sanitize -j$(JOBS)
	@cd build-sanitize && KELVA_SOAK_FRAMES=$(SOAK_FRAMES) ASAN_OPTIONS=$(SANITIZE_ASAN) \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -V -j4 -R 'forge_test_data|Soak'

# libFuzzer targets, built with clang into build-fuzz/bin.
fuzz: deps-test
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVA_FUZZ=ON -DKELVA_WERROR=$(WERROR) >/dev/null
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
	@cmake -S . -B $(BUILD_PACKAGE) -DCMAKE_BUILD_TYPE=None -DKELVA_TESTS=OFF -DKELVA_BENCH=OFF -DKELVA_WERROR=$(WERROR) \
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

# The page's importer against kelva-forge: a 2560x1600 photo-like JPEG, a
# sphere of 11,840 triangles (simplified to 4000) and the forged module.
.PHONY: bench-import
bench-import: deps-test web
	@mkdir -p $(WEB_BUILD)/bench-import
	@convert -size 2560x1600 -seed 1 plasma:fractal -quality 90 $(WEB_BUILD)/bench-import/photo.jpg
	@bash scripts/sphere-obj.sh > $(WEB_BUILD)/bench-import/sphere.obj
	@bash scripts/bench-import.sh $(BUILD)/bin $(WEB_BUILD)/site 3 picture:$(WEB_BUILD)/bench-import/photo.jpg \
	  mesh:$(WEB_BUILD)/bench-import/sphere.obj music:$(BUILD)/data/kelva.mod

# The desktop's CPU share under Xvfb with openbox: the window and fullscreen
# at three screen sizes, levels 0, 8 and 16.
.PHONY: bench-desktop
bench-desktop: deps-test data
	@bash scripts/bench-desktop.sh $(BUILD)/bin/kelva $(BUILD)/data

# The page's main-thread share at three viewports in headless chromium.
.PHONY: bench-web
bench-web: web web-test-deps
	@bash scripts/bench-web-present.sh $(WEB_BUILD)/site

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
