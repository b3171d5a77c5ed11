# The two commands: `make demo` runs the show on the demo pictures, `make test` runs
# every test. Both install what is missing first: `make demo` only what building and
# running need (scripts/install-deps build), `make test` the test tools too.
.PHONY: all deps deps-package deps-web deps-test build build-all demo docs package format-check check-layers lint \
        test bench clean web web-page serve-web bench-web

all: build

deps:
	scripts/install-deps build

deps-package:
	scripts/install-deps package

deps-web:
	scripts/install-deps web

deps-test:
	scripts/install-deps test

# The programs alone: the tests and benchmarks need the test tools.
build: deps
	cmake --preset default -DTIVAL_BUILD_TESTS=OFF -DTIVAL_BUILD_BENCH=OFF
	cmake --build --preset default

# The programs, the tests and the benchmarks.
build-all: deps-test
	cmake --preset default -DTIVAL_BUILD_TESTS=ON -DTIVAL_BUILD_BENCH=ON
	cmake --build --preset default

demo: build
	rm -rf build/demo
	build/bin/tival-pic demo build/demo
	cd build/demo && ../bin/tival

# The README's pictures: the demo show itself, recorded by tival-pic, and the wall of
# the photos our own code draws (sample-photos needs the vips command of the test list).
docs: build deps-test
	rm -rf build/docs-demo build/docs-photos build/docs-myshow
	build/bin/tival-pic demo build/docs-demo
	build/bin/tival-pic record build/docs-demo -o docs/demo-show.gif --force
	tools/tival-pic/sample-photos build/docs-photos
	cd build/docs-photos && ../bin/tival-pic set sunset.jpg sunset-blink.jpg night.jpg \
	    night-blink.jpg meadow.jpg meadow-blink.jpg sea.jpg sea-blink.jpg -o ../docs-myshow
	build/bin/tival-pic wall build/docs-myshow -o docs/your-photos-wall.png --force

# The Debian package build/tival_VERSION_ARCH.deb, by CPack (cmake/packaging.cmake), with
# the web page built first: the package always holds it.
package: deps-package deps-web
	cmake --preset default -DTIVAL_BUILD_TESTS=OFF -DTIVAL_BUILD_BENCH=OFF
	cmake --build --preset default
	cmake --preset web
	cmake --build --preset web
	cmake --build --preset default --target package

# Every file as .clang-format lays it out, and no clang-tidy finding in any source file
# of the build (compile_commands.json).
format-check:
	scripts/format-check

# Every include an edge of the layers' table.
check-layers:
	scripts/check-layers

lint: build-all
	scripts/lint build

test: build-all
	scripts/format-check
	scripts/check-layers
	scripts/lint build
	$(MAKE) --no-print-directory web-page
	ctest --preset default
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

# The show as a web page: build-web/site/ holds only what a web server needs, the page,
# its script and WebAssembly and the demo pictures.
web: build deps-web
	$(MAKE) --no-print-directory web-page

# The page alone, once build/ has tival-pic. The demo pictures go into the site only when
# it holds no picture file yet: pictures a user put there stay.
web-page:
	cmake --preset web
	cmake --build --preset web
	@if ls build-web/site/tival.gr[0-3] >/dev/null 2>&1; then \
	  echo "build-web/site keeps the picture files it holds"; \
	else build/bin/tival-pic demo build-web/site; fi

WEB_PORT ?= 8000
serve-web: web
	@echo "The show in a browser: http://127.0.0.1:$(WEB_PORT)/tival.html"
	cd build-web/site && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

bench: build-all
	build/bin/draw_bench
	bench/picture-tool

# Size of the page's WebAssembly, time to the wall, main thread busy while the show waits.
# Its web server runs on WEB_SERVER_CPUS (such as 9), or else on the processors the
# benchmark may not use (taskset -c 11 make bench-web: all but 11).
WEB_SERVER_CPUS ?=
bench-web: web
	TIVAL_WEB_DIR=$(CURDIR)/build-web/site TIVAL_PIC=$(CURDIR)/build/bin/tival-pic \
	  TIVAL_WEB_SERVER_CPUS=$(WEB_SERVER_CPUS) \
	  /usr/bin/python3 tests/e2e/web_page_test.py --bench

clean:
	rm -rf build build-web
