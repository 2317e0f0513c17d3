# Wraps CMake: `make` builds, `make test` runs every test (plain and sanitizer
# builds), `make test-cluster` runs the board on GlusterFS and CephFS
# mounted by two clients (root), `make demo` runs the main job on a sample board, `make install`
# installs under PREFIX (and DESTDIR), `make deb` builds the Debian package,
# `make demo-door` serves the door to telnet callers, `make fuzz` runs every
# fuzz target briefly (FUZZ_SECONDS each). Every target that builds (plain
# `make` and `make install` too) first checks the Debian packages it needs
# (tools/prerequisites.sh): as root it installs what is missing, otherwise it
# prints the apt-get line to run as root and stops.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
ASAN_BUILD ?= build-asan
DEB_BUILD ?= build-deb
PREFIX ?= /usr/local

PREREQUISITES = bash tools/prerequisites.sh

.PHONY: all build product test test-fast test-asan test-cluster demo demo-door bench fuzz install deb clean

all: build

# The build with the tests (needs GoogleTest).
build:
	$(PREREQUISITES) build
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The programs alone: a fresh build folder gets no tests, one that has them
# keeps them.
product:
	$(PREREQUISITES) build
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# CTest runs every test case on its own, JOBS at a time, none for longer
# than TEST_TIMEOUT seconds (each takes under 10 s on an idle machine, also
# under the sanitizers; the limit is room for a loaded one). The one line per test that passes
# is kept to a counter; a failure shows its output. The unit tests also run
# once shuffled with the seed SEED, new each time and shown first: repeat a
# failure with `make test SEED=N` or `GTEST_RANDOM_SEED=N ctest -R unit_shuffled`.
TEST_TIMEOUT ?= 240
ifeq ($(origin SEED),undefined)
SEED := $(shell echo $$(( $$(od -An -N2 -tu2 /dev/urandom) % 99999 + 1 )))
endif
CTEST = GTEST_RANDOM_SEED=$(SEED) ctest -j $(JOBS) --timeout $(TEST_TIMEOUT) --output-on-failure --progress

test-fast:
	$(PREREQUISITES) build test
	$(MAKE) build
	@echo "The shuffled unit tests take the seed $(SEED)."
	cd $(BUILD) && $(CTEST)

test-asan:
	$(PREREQUISITES) build test
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRANSFIX_SANITIZE=ON -DBUILD_TESTING=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	@echo "The shuffled unit tests take the seed $(SEED)."
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST)

test: test-fast test-asan

# The board on GlusterFS (one brick, and replica 3) and on CephFS, each
# mounted by two clients in network namespaces of their own (root and FUSE;
# installs the cluster group of tools/prerequisites.sh when it is missing).
test-cluster: build
	bash tests/cluster/run.sh $(BUILD)

demo:
	$(PREREQUISITES) build
	$(MAKE) product
	bash tools/demo.sh $(BUILD)

# A telnet door on 127.0.0.1:2323 (DOOR_PORT); call it with
# `telnet 127.0.0.1 2323` from a second terminal.
DOOR_PORT ?= 2323
demo-door: product
	$(BUILD)/doorserve --port $(DOOR_PORT) --board-args "--users 3000 --retry-seconds 30" --hold 2500 --hold-seconds 20

bench:
	$(PREREQUISITES) build bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANSFIX_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	bash bench/run.sh build-bench

install: product
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

deb:
	$(PREREQUISITES) build package
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANSFIX_PACKAGE=ON >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB

# Every fuzz target for FUZZ_SECONDS each (CI runs them with a fixed time).
FUZZ_SECONDS ?= 10
fuzz:
	$(PREREQUISITES) build fuzz
	CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRANSFIX_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	bash tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(DEB_BUILD) build-bench build-fuzz
