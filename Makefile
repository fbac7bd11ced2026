# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
# The second build: clang with AddressSanitizer, UndefinedBehaviorSanitizer and the
# libFuzzer targets; each fuzz target runs FUZZ_SECONDS under `make test`.
SANITIZE_BUILD ?= build-sanitize
FUZZ_SECONDS ?= 45
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: deps build test run format format-check sanitize-build test-sanitize fuzz

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: format-check build sanitize-build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900

sanitize-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSELVOD_SANITIZE=address,undefined -DSELVOD_FUZZ=ON -DSELVOD_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)

# The whole suite under the sanitizers, without the bounded fuzz runs.
test-sanitize: sanitize-build
	@cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900 -LE fuzz

# Only the fuzz targets, e.g. `make fuzz FUZZ_SECONDS=3600` for a longer run.
fuzz: sanitize-build
	@cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -L fuzz \
	  --timeout $$(( $(FUZZ_SECONDS) + 300 ))

run: build
	@scripts/run-shop $(BUILD)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

# Fails on any file that `make format` would change.
format-check: deps
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror
