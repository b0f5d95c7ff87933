# tallix: the two commands a new user needs are `make demo` and `make test`.
# Each installs the Debian packages it needs first (scripts/install-deps.sh).

JOBS ?= $(shell nproc)
RENDER := build/native/tools/tallix-render/tallix-render

PREFIX ?= /usr/local

.PHONY: all install demo test test-native test-win32 native win32 dist web web-serve web-test-deps bench asan fuzz deps clean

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
dist: win32
	scripts/install-deps.sh dist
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
	$(RENDER) -o out/demo.mp4 --contact-sheet out/demo-sheet.png

test: test-native test-win32

# valgrind first: the suite holds a memcheck of the renderer, configured in
# only where valgrind is found. The web page's tests need the page built.
test-native:
	scripts/install-deps.sh check
	$(MAKE) native
	$(MAKE) web web-test-deps
	ctest --preset native -j $(JOBS)

# The DLL and its host run under Wine, on a virtual display; so do the
# setup program and its uninstaller (tests/dist).
test-win32: native dist
	scripts/with-wine.sh ctest --preset win32

# Frame benchmarks, side by side with the plain recursive trace of the
# same tree, as medians and speed-ups.
bench:
	scripts/install-deps.sh native live bench
	$(MAKE) web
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
	scripts/install-deps.sh native live win32 dist bench fuzz check web

clean:
	rm -rf build out
