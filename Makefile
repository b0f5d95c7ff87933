# tallix: the two commands a new user needs are `make demo` and `make test`.
# Each installs the Debian packages it needs first (scripts/install-deps.sh).

JOBS ?= $(shell nproc)
RENDER := build/native/tools/tallix-render/tallix-render

.PHONY: all demo test test-native test-win32 native win32 bench asan fuzz deps clean

all: native

native:
	scripts/install-deps.sh native live
	cmake --preset native
	cmake --build --preset native -j $(JOBS)

win32:
	scripts/install-deps.sh win32
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

# The built-in demo track, rendered with its sound, and a contact sheet.
demo: native
	mkdir -p out
	$(RENDER) -o out/demo.mp4 --contact-sheet out/demo-sheet.png

test: test-native test-win32

# valgrind first: the suite holds a memcheck of the renderer, configured in
# only where valgrind is found.
test-native:
	scripts/install-deps.sh check
	$(MAKE) native
	ctest --preset native -j $(JOBS)

# The DLL and its host run under Wine, on a virtual display.
test-win32: native win32
	scripts/with-wine.sh ctest --preset win32

# Frame benchmarks, side by side with the straightforward tracer of an
# earlier commit, as medians and speed-ups.
bench:
	scripts/install-deps.sh native live bench
	bench/compare.sh
	bench/detail.sh

asan:
	scripts/install-deps.sh native live
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS (default 60), from generated seeds.
fuzz:
	scripts/install-deps.sh native live fuzz
	scripts/fuzz.sh

deps:
	scripts/install-deps.sh native live win32 bench fuzz check

clean:
	rm -rf build out
