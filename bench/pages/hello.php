<html><head><title>Hello</title></head><body><h1>Hello, World!</h1></body></html>
