# Front door of the build; CMake does the work.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
ARGS ?=
# What `make run` announces for a build from a fresh clone (measured on 2
# cores with an empty compiler cache).
FIRST_BUILD_MINUTES ?= 5
# How long `make load` keeps its clients busy.
LOAD_SECONDS ?= 60
# Fuzzing: seconds per target, the targets, and where new corpus entries and
# crashing inputs go (outside the tree; the seeds stay in fuzz/<target>/).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= fuzz_sanitize fuzz_simple fuzz_teaser fuzz_srt fuzz_ssa fuzz_markdown fuzz_form fuzz_http fuzz_multipart fuzz_link fuzz_remotelist fuzz_hostkeys fuzz_jobwire
FUZZ_DIR ?= build-fuzz
FUZZ_WORK ?= $(or $(TMPDIR),/tmp)/plinthwick-fuzz

.PHONY: all deps configure build run test bench load fuzz clean

all: build

deps:
	@bash scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Running needs the program alone: the tests, benchmarks and fuzz targets
# are left to `make test`, `make bench` and `make fuzz`. The compiler's
# output goes to a log, shown when the build fails.
# Started as root the program refuses a missing database (it takes the
# database file's owner as its identity), so an empty one is made first.
run: configure
	@[ -x $(BUILD_DIR)/plinthwick ] || echo "Building Plinthwick: the first time takes about $(FIRST_BUILD_MINUTES) minutes on 2 cores, later ones seconds..."
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target plinthwick > $(BUILD_DIR)/build.log 2>&1 || \
	  { tail -n 30 $(BUILD_DIR)/build.log; echo "The build failed; its whole output is in $(BUILD_DIR)/build.log."; exit 1; }
	@[ -e website.db ] || touch website.db
	./$(BUILD_DIR)/plinthwick $(ARGS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; $$b || exit 1; done

# Concurrent clients saving and uploading posts through the console of a
# 1,000-post site for LOAD_SECONDS; fails on a lost save, an unexpected
# answer or a stuck request. With HOSTILE=1 the clients work LOAD_SECONDS
# more beside slow and oversized hostile ones, and the two halves' medians
# are compared.
HOSTILE ?= 0
load: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target load
	$(BUILD_DIR)/bench/load --seconds $(LOAD_SECONDS) $(if $(filter 1,$(HOSTILE)),--hostile 1)

# One target after another, each for FUZZ_SECONDS. A target that finds a
# fault names the file holding the input; the others still run, and make
# fails at the end. FUZZ_FLAGS passes more options to libFuzzer (for example
# "-fork=1 -ignore_crashes=1" to go on after a fault). clang's own folder
# comes first in the PATH so that fault reports name functions and lines.
fuzz:
	@bash scripts/deps.sh --fuzz
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLINTHWICK_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	@failed=""; for t in $(FUZZ_TARGETS); do \
	  mkdir -p "$(FUZZ_WORK)/$$t" || exit 1; \
	  echo "== $$t for $(FUZZ_SECONDS) s (corpus in $(FUZZ_WORK)/$$t)"; \
	  PATH="/usr/lib/llvm-19/bin:$$PATH" $(FUZZ_DIR)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix="$(FUZZ_WORK)/$$t-" $(FUZZ_FLAGS) "$(FUZZ_WORK)/$$t" fuzz/$$t || failed="$$failed $$t"; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz: faults found by$$failed"; exit 1; fi

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR)
