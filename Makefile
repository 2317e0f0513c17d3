# Wraps CMake: `make` builds, `make test` runs every test (plain and sanitizer
# builds), `make test-cluster` runs the board on a two-client GlusterFS
# volume (root), `make demo` runs the main job on a sample board, `make install`
# installs under PREFIX (and DESTDIR), `make deb` builds the Debian package,
# `make demo-door` serves the door to telnet callers.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
ASAN_BUILD ?= build-asan
DEB_BUILD ?= build-deb
PREFIX ?= /usr/local

.PHONY: all build test test-fast test-asan test-cluster demo demo-door bench fuzz install deb clean

all: build

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test-fast: build
	cd $(BUILD) && ctest --output-on-failure --timeout 900

test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRANSFIX_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout 900

test: test-fast test-asan

# The board on a GlusterFS volume mounted by two clients in network
# namespaces of their own (root and FUSE; installs glusterfs-server and
# glusterfs-client when they are missing).
test-cluster: build
	bash tests/cluster/run.sh $(BUILD)

demo: build
	bash tools/demo.sh $(BUILD)

# A telnet door on 127.0.0.1:2323 (DOOR_PORT); call it with
# `telnet 127.0.0.1 2323` from a second terminal.
DOOR_PORT ?= 2323
demo-door: build
	$(BUILD)/doorserve --port $(DOOR_PORT) --board-args "--users 3000 --retry-seconds 30" --hold 2500 --hold-seconds 20

bench:
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANSFIX_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	bash bench/run.sh build-bench

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

deb:
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANSFIX_PACKAGE=ON >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB

fuzz:
	CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRANSFIX_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	bash tests/fuzz/run.sh build-fuzz

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(DEB_BUILD) build-bench build-fuzz
