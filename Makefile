# Front door: `make run` and `make test` install what is missing, build and go.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all build run test bench bench-build fuzz install uninstall deb format clean

all: build

build:
	@scripts/deps.sh run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@pkg-config --exists tesseract lept poppler-cpp || echo "vornake-scan not built: scripts/deps.sh scan installs its OCR engine (libtesseract-dev tesseract-ocr-eng libleptonica-dev libpoppler-cpp-dev)"
	$(BUILD)/vornake

test:
	@scripts/deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAKE_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS); status=$$?; \
	  $(CURDIR)/scripts/skip-reasons.sh .; exit $$status

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last install put in place (CMake's install manifest).
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	xargs -d '\n' rm -f < $(BUILD)/install_manifest.txt
	rm -f $(BUILD)/install_manifest.txt

# Debian packages $(BUILD)/vornake_<version>_<arch>.deb and vornake-scan_<version>_<arch>.deb
# (CPack, cmake/package.cmake), checked by lintian.
deb:
	@scripts/deps.sh deb
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	rm -f $(BUILD)/vornake_*.deb $(BUILD)/vornake-scan_*.deb
	cd $(BUILD) && cpack -G DEB
	cd $(BUILD) && cpack -G DEB --config CPackScanConfig.cmake
	lintian --fail-on error $(BUILD)/vornake_*.deb $(BUILD)/vornake-scan_*.deb

# bench-build alone: the optimised build of the program and the benchmarks,
# whose warnings differ from the test build's (CI builds it too).
bench-build:
	@scripts/deps.sh bench
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVORNAKE_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS)

bench: bench-build
	bench/run.sh $(BUILD)-bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)

# --- Sanitizers and fuzzing (fuzz/) ---
# test-sanitize: every unit and end-to-end test, built with ASan and UBSan, in build-asan.
# Reports go to build-asan/sanitizer-logs (the pty tests' stderr is the terminal under test),
# and any report fails the target, also one from a child the tests did not ask about.
# test-tsan: the same tests built with ThreadSanitizer, in build-tsan; reports go to
# build-tsan/sanitizer-logs and fail the target in the same way.
# fuzz / fuzz-smoke: each libFuzzer target for FUZZ_SECONDS / FUZZ_SMOKE_SECONDS, in build-fuzz.
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 15
SANITIZER_LOGS = $(CURDIR)/$(ASAN_BUILD)/sanitizer-logs

TSAN_BUILD ?= build-tsan
TSAN_LOGS = $(CURDIR)/$(TSAN_BUILD)/sanitizer-logs

.PHONY: test-sanitize test-tsan fuzz-build fuzz-smoke

test-sanitize:
	@scripts/deps.sh test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAKE_TESTS=ON -DVORNAKE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	rm -rf $(SANITIZER_LOGS) && mkdir -p $(SANITIZER_LOGS)
	cd $(ASAN_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$(SANITIZER_LOGS)/asan \
	  UBSAN_OPTIONS=print_stacktrace=1:log_path=$(SANITIZER_LOGS)/ubsan \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	  ctest --output-on-failure -j $(JOBS); status=$$?; \
	  $(CURDIR)/scripts/skip-reasons.sh .; \
	  for log in $(SANITIZER_LOGS)/*; do [ -e "$$log" ] && { echo "== $$log"; cat "$$log"; status=1; }; done; \
	  exit $$status

test-tsan:
	@scripts/deps.sh test
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAKE_TESTS=ON -DVORNAKE_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	rm -rf $(TSAN_LOGS) && mkdir -p $(TSAN_LOGS)
	cd $(TSAN_BUILD) && \
	  TSAN_OPTIONS=second_deadlock_stack=1:log_path=$(TSAN_LOGS)/tsan \
	  ctest --output-on-failure -j $(JOBS); status=$$?; \
	  $(CURDIR)/scripts/skip-reasons.sh .; \
	  for log in $(TSAN_LOGS)/*; do [ -e "$$log" ] && { echo "== $$log"; cat "$$log"; status=1; }; done; \
	  exit $$status

fuzz-build:
	@scripts/deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAKE_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target vornake_fuzz

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)
# --- end of sanitizers and fuzzing ---
