# The two commands: `make demo` runs the show on the demo pictures, `make test` runs
# every test. Both install what is missing first.
.PHONY: all deps build demo test bench clean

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

test: deps
	cmake --preset default
	cmake --build --preset default
	ctest --preset default
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

bench: build
	build/bin/draw_bench

clean:
	rm -rf build
