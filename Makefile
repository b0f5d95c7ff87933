# tallix: the two commands a new user needs are `make demo` and `make test`.
# Each installs the Debian packages it needs first (scripts/install-deps.sh).

JOBS ?= $(shell nproc)
RENDER := build/native/tools/tallix-render/tallix-render
# One name for this make run and the makes it starts, so that the package
# lists are fetched once however many targets install packages.
ifndef TALLIX_RUN_ID
TALLIX_RUN_ID := $(shell date +%s.%N)
endif
export TALLIX_RUN_ID

PREFIX ?= /usr/local

.PHONY: all install demo test test-native test-win32 native win32 dist web web-serve web-test-deps bench asan fuzz deps fresh-machine clean

all: native

native:
	scripts/install-deps.sh native live
	cmake --preset native
	cmake --build --preset native -j $(JOBS)

# tallix-live and tallix-render under PREFIX (default /usr/local), with their
# manual pages and tallix-live's menu entry and icon; DESTDIR, for packaging,
# goes in front of every path.
install: native
	DESTDIR="$(DESTDIR)" cmake --install build/native --prefix "$(PREFIX)"

win32:
	scripts/install-deps.sh win32
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

# The release files: build/dist/tallix-VERSION-win32.zip and
# build/dist/tallix-VERSION-setup.exe, the same bytes from the same commit.
dist:
	scripts/install-deps.sh win32 dist
	$(MAKE) win32
	cmake --build --preset win32 --target dist

# The web page: static files in build/web/ for any static file server.
web:
	scripts/install-deps.sh web
	cmake --preset web
	cmake --build --preset web -j $(JOBS)

# Serves build/web/ on 127.0.0.1 (port PORT, default 8040) and prints the address.
PORT ?= 8040
web-serve: web
	node scripts/web-serve.mjs build/web $(PORT)

# playwright-core as tests/web/package-lock.json pins it; it drives Debian's
# chromium and downloads no browser.
web-test-deps: tests/web/node_modules/.package-lock.json
tests/web/node_modules/.package-lock.json: tests/web/package-lock.json
	scripts/install-deps.sh web
	cd tests/web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund

# The built-in demo track, rendered with its sound, and a contact sheet.
demo: native
	mkdir -p out
	$(RENDER) -y -o out/demo.mp4 --contact-sheet out/demo-sheet.png

# Every test, and each must run: under TALLIX_ALL_TESTS a test that would
# skip for want of a tool fails instead, naming the package. The last lines
# count the tests of each label, to compare with another machine's.
test: export TALLIX_ALL_TESTS = 1
test: test-native test-win32
	@echo
	@cat build/test-counts-native.txt build/test-counts-win32.txt

# The native suite: the core, tallix-render, tallix-live, valgrind's
# memcheck of the renderer and the web page in Chromium.
test-native:
	scripts/install-deps.sh native live check web
	$(MAKE) native
	$(MAKE) web web-test-deps
	scripts/run-tests.sh native -j $(JOBS)

# The DLL and its host run under Wine, on a virtual display; so do the
# setup program and its uninstaller (tests/dist).
test-win32:
	scripts/install-deps.sh native live win32 dist
	$(MAKE) native dist
	scripts/with-wine.sh scripts/run-tests.sh win32

# The README's two commands on a fresh Debian 12 root (debootstrap), in a
# clean clone of the committed HEAD; needs root. CI runs it.
fresh-machine:
	scripts/fresh-machine.sh

# Frame benchmarks, side by side with the plain recursive trace of the
# same tree, as medians and speed-ups, and instructions a frame.
bench:
	scripts/install-deps.sh native live bench check
	$(MAKE) web web-test-deps
	bench/compare.sh
	bench/instructions.sh
	bench/detail.sh
	node bench/web_page_bench.mjs build/web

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
	scripts/install-deps.sh native live win32 dist bench fuzz check web

clean:
	rm -rf build out
