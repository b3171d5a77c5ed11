# The two commands: `make demo` runs the show on the demo pictures, `make test` runs
# every test. Both install what is missing first.
.PHONY: all deps build demo docs test bench clean web web-page serve-web bench-web

all: build

deps:
	scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

demo: build
	rm -rf build/demo
	build/bin/tival-pic demo build/demo
	cd build/demo && ../bin/tival

# The README's picture: the demo show itself, recorded by tival-pic.
docs: build
	rm -rf build/docs-demo
	build/bin/tival-pic demo build/docs-demo
	build/bin/tival-pic record build/docs-demo -o docs/demo-show.gif --force

test: deps
	cmake --preset default
	cmake --build --preset default
	$(MAKE) --no-print-directory web-page
	ctest --preset default
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# The show as a web page: build-web/site/ holds only what a web server needs, the page,
# its script and WebAssembly and the demo pictures.
web: build
	$(MAKE) --no-print-directory web-page

# The page alone, once build/ has tival-pic.
web-page:
	cmake --preset web
	cmake --build --preset web
	build/bin/tival-pic demo build-web/site --force

WEB_PORT ?= 8000
serve-web: web
	@echo "The show in a browser: http://127.0.0.1:$(WEB_PORT)/tival.html"
	cd build-web/site && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

bench: build
	build/bin/draw_bench
	bench/picture-tool

# Size of the page's WebAssembly, time to the wall, main thread busy while the show waits.
bench-web: web
	TIVAL_WEB_DIR=$(CURDIR)/build-web/site TIVAL_PIC=$(CURDIR)/build/bin/tival-pic \
	  /usr/bin/python3 tests/e2e/web_page_test.py --bench

clean:
	rm -rf build build-web
